#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <map>
#include <string>

#include "event_schema.h"
#include "json_member_order.h"

// Checks that every object of the body `json` writes its members in the order its schema declares,
// leaving out those that do not apply: `objects` names the schema by path ("" the top, "/units[]" the
// rows of its list `units`). An object at a path not named fails.
inline void ExpectDeclaredOrder(const QByteArray& json,
                                const std::map<std::string, const ObjectSchema*>& objects) {
  const MemberOrder members(std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
  for (const auto& [path, names] : members.Objects()) {
    const auto found = objects.find(path);
    if (found == objects.end()) {
      ADD_FAILURE() << "undeclared object at " << path;
      continue;
    }
    const auto& fields = found->second->fields;
    auto next = fields.begin();
    for (const std::string& name : names) {
      next = std::find(next, fields.end(), name);
      if (next == fields.end()) {
        ADD_FAILURE() << "at " << path << ": " << name << " undeclared or out of order";
        break;
      }
      ++next;
    }
  }
}
