// The field tables of the describe manifest's records, for its JSON writer
// and the protocol schema. Every field is always written.
#pragma once

#include <tuple>

#include "internal/describe/describe.hpp"
#include "internal/ipcwire/record.hpp"

namespace mivo::ipcwire {

// Ties a struct to its JSON keys through member pointers, so one table serves reading any
// instance. The order of the tuple is the order of the keys, whatever the order in the struct.
template <>
struct Record<describe::DescribeValue> {
  static constexpr std::string_view kName = "DescribeValue";
  static auto Fields() {
    using R = describe::DescribeValue;
    return std::make_tuple(Field("value", &R::value), Field("platforms", &R::platforms), Field("here", &R::here),
                           Field("note", &R::note));
  }
};

template <>
struct Record<describe::DescribeModeFlag> {
  static constexpr std::string_view kName = "DescribeModeFlag";
  static auto Fields() {
    using R = describe::DescribeModeFlag;
    // The key "short" differs from its member short_name because short is a C++ keyword. The
    // describe test compares this key order exactly, so moving an entry changes the output and
    // fails there.
    return std::make_tuple(Field("name", &R::name), Field("short", &R::short_name), Field("shape", &R::shape),
                           Field("modes", &R::modes), Field("usage", &R::usage), Field("platforms", &R::platforms),
                           Field("here", &R::here), Field("note", &R::note), Field("values", &R::values));
  }
};

template <>
struct Record<describe::DescribeAction> {
  static constexpr std::string_view kName = "DescribeAction";
  static auto Fields() {
    using R = describe::DescribeAction;
    return std::make_tuple(Field("name", &R::name), Field("modes", &R::modes), Field("platforms", &R::platforms),
                           Field("here", &R::here), Field("note", &R::note));
  }
};

template <>
struct Record<describe::DescribeOption> {
  static constexpr std::string_view kName = "DescribeOption";
  static auto Fields() {
    using R = describe::DescribeOption;
    // An option without value words still gets the key "values", with an empty list.
    return std::make_tuple(Field("name", &R::name), Field("platforms", &R::platforms), Field("here", &R::here),
                           Field("note", &R::note), Field("values", &R::values));
  }
};

template <>
struct Record<describe::DescribeEvent> {
  static constexpr std::string_view kName = "DescribeEvent";
  static auto Fields() {
    using R = describe::DescribeEvent;
    // Here "variables" holds only names; their descriptions are in the manifest's own "variables"
    // list.
    return std::make_tuple(Field("name", &R::name), Field("hook", &R::hook), Field("description", &R::description),
                           Field("variables", &R::variables), Field("platforms", &R::platforms),
                           Field("here", &R::here), Field("note", &R::note));
  }
};

template <>
struct Record<describe::DescribeVariable> {
  static constexpr std::string_view kName = "DescribeVariable";
  static auto Fields() {
    using R = describe::DescribeVariable;
    // The "value" key carries the variable's description, not what it holds at run time.
    return std::make_tuple(Field("name", &R::name), Field("value", &R::value));
  }
};

// Stands after the records that its lists contain: C++ requires an explicit specialization to be
// declared before a use that would instantiate the general template.
template <>
struct Record<describe::DescribeData> {
  static constexpr std::string_view kName = "DescribeData";
  static auto Fields() {
    using R = describe::DescribeData;
    // A member added to DescribeData must be added here too. Its defaulted comparison would pick
    // the member up by itself, but the JSON would silently lack it.
    return std::make_tuple(Field("version", &R::version), Field("protocol", &R::protocol),
                           Field("platform", &R::platform), Field("modes", &R::modes),
                           Field("mode_flags", &R::mode_flags), Field("actions", &R::actions),
                           Field("options", &R::options), Field("events", &R::events),
                           Field("variables", &R::variables));
  }
};

}  // namespace mivo::ipcwire
