#pragma once

#include <span>

// The inventory file's tables, by version (PRAGMA user_version). Version 0 is an empty file; step k
// takes a file from version k to k + 1, so that a file of any older version is brought up to date by
// the steps after its own, in one transaction.
inline constexpr int kInventorySchemaVersion = 2;

// The statements of each step, the step from version 0 first.
std::span<const std::span<const char* const>> InventoryMigrationSteps();
