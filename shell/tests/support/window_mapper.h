// The mapper in the real window, as a user meets it: a statement that no strategy verifies is
// offered for mapping on the Home page, its page picture shows the service's word boxes, and
// one box a column is drawn with the mouse on the picture before the statement is parsed.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "platform/json.h"
#include "support/test_util.h"

namespace kestrova::test {

// Waits for the MAP offer on the Home page (two reads of the statement, each within the
// service's budget), opens the mapper and waits for its alignment step.
::testing::AssertionResult open_mapper(WebKitWebView* view);

// {ink, share}: the page picture's dark pixels, and the share of them inside the word boxes
// as drawn.
std::optional<Json> ink_in_boxes(WebKitWebView* view);

// The column boxes a user draws (date, description, debit, credit), in page fractions: from
// under the header row to below the last line, around the words of each column of page 1.
Json column_boxes(const Json& layout);

// From the alignment step: confirms it, draws the column boxes the service's layout of `file`
// gives, types the balances the service did not capture (from the generator's truth beside
// the file) and parses; `before_parse` runs with the mapping drawn. Done once the Home page is
// back.
::testing::AssertionResult map_by_hand(WebKitWebView* view, httplib::Client& service,
                                       const fs::path& file,
                                       const std::function<void()>& before_parse = {});

}  // namespace kestrova::test
