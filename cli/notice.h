#pragma once

#include <QString>

// One line on standard error, "keloscanner: <text>". Control characters are escaped as in unit texts:
// a notice can carry what a broker or another scanner sent (an instance id, a reason).
void Notice(const QString& text);
