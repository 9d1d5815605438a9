/*
 * Parses short Python snippets and checks how their import statements are classified, keyed and
 * sorted. The first test compares the group of a snippet's first statement with a table. The
 * second asks for the order of statement pairs in both directions, then covers equal keys and runs
 * both sorts on one module.
 */
#include "primitives/imports/grouping.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::imports {
namespace {

struct Module : source::testing::ParsedFixture {
  using ParsedFixture::ParsedFixture;
};

using Names = std::vector<std::string>;

TEST(ImportGrouping, Groups) {
  struct Case {
    const char* text;
    Names first_party;
    std::optional<ImportGroup> expected;
  };
  // Being listed as first-party turns `import __future__` Local but leaves the `from` form Future.
  // An entry has to equal the whole first segment, so `pkg` claims `pkg.sub` but not `pkgx`. One
  // first-party name in `import os, pkg` makes the whole statement Local.
  const Case cases[] = {
      {"from __future__ import annotations", {}, ImportGroup::kFuture},
      {"from __future__ import annotations", {"__future__"}, ImportGroup::kFuture},
      {"import __future__", {}, ImportGroup::kBare},
      {"import __future__", {"__future__"}, ImportGroup::kLocal},
      {"import pkg.sub", {"pkg"}, ImportGroup::kLocal},
      {"from pkg.sub import x", {"pkg"}, ImportGroup::kLocal},
      {"import pkgx", {"pkg"}, ImportGroup::kBare},
      {"from pkgx import y", {"pkg"}, ImportGroup::kExternal},
      {"import os, pkg", {"pkg"}, ImportGroup::kLocal},
      {"import pkg", {"pkg.sub"}, ImportGroup::kBare},
      {"import Pkg", {"pkg"}, ImportGroup::kBare},
      {"from . import x", {}, ImportGroup::kLocal},
      {"from .a import z", {}, ImportGroup::kLocal},
      {"x = 1", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Module m(c.text);
    EXPECT_EQ(import_group(*m.body()[0], c.first_party), c.expected);
    EXPECT_EQ(import_sort_key(*m.body()[0], c.first_party, true).has_value(), c.expected.has_value());
  }
}

TEST(ImportGrouping, KeysAndOrder) {
  // Each pair: the first statement sorts strictly before the second.
  struct Case {
    const char* before;
    const char* after;
    Names first_party = {};
    bool grouping = true;
  };
  // `_` (0x5F) is below `b` (0x62), so `a_b` precedes `ab`. With `os` first-party and grouping
  // off, both keys have group 1 and the names decide; with grouping on, `os` would get group 3 and
  // sort after `pkg` in group 1.
  const Case cases[] = {
      {"import Zeta", "import alpha"},
      {"import a_b", "import ab"},
      {"import abc", "import abc2"},
      {"from .. import y", "from . import x"},
      {"from . import x", "from .a import z"},
      {"import zlib", "from abc import x"},
      {"from __future__ import annotations", "import os"},
      {"import os", "import pkg", {"pkg"}},
      {"import os", "import pkg", {"os"}, false},
      {"from __future__ import division", "import aaa", {}, false},
      {"x = 1", "import a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " < " + c.after);
    Module m(std::string(c.before) + "\n" + c.after + "\n");
    const ImportOrdering ordering{c.first_party, c.grouping};
    EXPECT_TRUE(import_precedes(m.body(), 0, 1, ordering));
    EXPECT_FALSE(import_precedes(m.body(), 1, 0, ordering));
  }
  Module m("import os, pkg\nfrom os import path\nfrom os import sep\nx = 1\ny = 2\n");
  const Names pkg = {"pkg"};
  auto key = import_sort_key(*m.body()[0], pkg, true);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->group, static_cast<uint8_t>(ImportGroup::kLocal));
  EXPECT_EQ(key->name, "os");
  const ImportOrdering ordering{pkg, true};
  EXPECT_FALSE(import_precedes(m.body(), 1, 2, ordering));  // equal keys
  EXPECT_FALSE(import_precedes(m.body(), 3, 4, ordering));  // two non-imports tie

  std::vector<size_t> indices = {0, 1, 2, 3};
  sort_import_statements(indices, m.body(), ordering);
  // The non-import 3 comes first, then 1 and 2, whose equal External keys keep their input order,
  // and last 0, which `pkg` makes Local.
  EXPECT_EQ(indices, (std::vector<size_t>{3, 1, 2, 0}));
  std::vector<ImportSortKey> keys = {*import_sort_key(*m.body()[2], pkg, true), *key,
                                     *import_sort_key(*m.body()[1], pkg, true)};
  sort_import_keys(keys);
  EXPECT_EQ(keys[0].name, "os");
  EXPECT_EQ(keys[0].group, static_cast<uint8_t>(ImportGroup::kExternal));
  EXPECT_EQ(keys[2].group, static_cast<uint8_t>(ImportGroup::kLocal));
}

}  // namespace
}  // namespace velin::primitives::imports
