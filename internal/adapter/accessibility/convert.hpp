// What every element source shares: the caller's filter normalised once per
// collection, a node of the accessibility client turned into a domain
// element, and the test of an element against the normalised filter.
//
// All of it is free of state and safe to call from any task.
#pragma once

#include <span>
#include <vector>

#include "internal/adapter/accessibility/ax/ax.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/element/element.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::accessibility {

// A copy of the filter whose title, description and value terms and text
// list are lower-cased (simple Unicode lower case); everything else is
// copied as it is. MatchesFilter expects a filter made here.
ports::ElementFilter LowerFilter(const ports::ElementFilter& filter);

// The domain element for one node, with the search text when the node
// offers one. INVALID_INPUT "node is nil" without a node; a node without
// an id or without area gives ACCESSIBILITY_FAILED "failed to create
// element" with the refusal as cause. The node is not released here.
Result<element::ElementPtr> ConvertToDomainElement(ax::Node* node);

// Whether the element passes the lowered filter: at least the minimum
// size, one of the roles (when any are given), none of the excluded roles,
// and, when any text term is set, at least one term found in the element's
// lower-cased texts. A set term that finds nothing does not reject an
// element another term matches; an empty text never matches; a text list
// of empty terms alone counts as set and matches nothing.
bool MatchesFilter(const element::Element& element, const ports::ElementFilter& filter);

// Converts each node and releases it right after, whether or not it
// converted; appends to out the elements that match the filter (all of
// them when filter is null), in node order. Answers how many nodes failed
// to convert.
int ConvertNodes(std::span<const ax::NodePtr> nodes, const ports::ElementFilter* filter,
                 std::vector<element::ElementPtr>& out);

}  // namespace mivo::accessibility
