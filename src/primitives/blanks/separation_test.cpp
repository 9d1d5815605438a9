/*
 * Parses pairs of top-level statements and compares the whole `Separation` that the policy returns
 * for them. The table covers each rule, pairs where two rules compete, and near misses of the main
 * guard.
 */
#include "primitives/blanks/separation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::blanks {
namespace {

using source::testing::ParsedFixture;

TEST(StatementSeparation, RulesInTheirOrder) {
  struct Case {
    const char* name;
    const char* text;  // two top-level statements
    bool group_imports;
    Separation expected;
    // The default lets rows leave it out; naming `pkg` here puts `import pkg` in a different group
    // from `import os`.
    std::vector<std::string> first_party = {};
  };
  const Separation none{.exact = false, .blank_lines = 2};
  const Separation one{.exact = true, .blank_lines = 1};
  const Separation two{.exact = true, .blank_lines = 2};
  // Differs from `none` in `blank_lines` alone. Equality compares both fields, so the rows can
  // tell an import pair from an ordinary pair although neither is exact. It is also the answer for
  // different groups when grouping is off.
  const Separation same_group{.exact = false, .blank_lines = 1};
  // The rows for rejected guards are followed by `x = 1` and expect `none`; a condition wrongly
  // taken for a guard would give `one` and fail.
  const Case cases[] = {
      {"imports of different groups, grouping on", "import os\nfrom requests import get\n", true, one},
      {"imports of different groups, grouping off", "import os\nfrom requests import get\n", false, same_group},
      {"imports of one group", "import os\nimport sys\n", true, same_group},
      {"first-party makes a group of its own", "import os\nimport pkg\n", true, one, {"pkg"}},
      {"import then def: the definition wins", "import os\ndef f(): pass\n", true, two},
      {"import then class", "from a import b\nclass A: pass\n", false, two},
      {"import then assignment", "import os\nx = 1\n", true, one},
      {"def then assignment", "def f(): pass\nx = 1\n", true, two},
      {"decorated definition counts", "x = 1\n@dec\ndef f(): pass\n", true, two},
      {"assignment then assignment", "x = 1\ny = 2\n", true, none},
      {"main guard then anything", "if __name__ == \"__main__\":\n    main()\nx = 1\n", true, one},
      {"main guard before a definition", "if __name__ == '__main__':\n    main()\ndef f(): pass\n", true, one},
      {"main guard then import", "if __name__ == '__main__':\n    main()\nimport os\n", true, one},
      {"reversed comparison is no guard", "if \"__main__\" == __name__:\n    main()\nx = 1\n", true, none},
      {"chained comparison is no guard", "if __name__ == '__main__' == m:\n    main()\nx = 1\n", true, none},
      {"other operator is no guard", "if __name__ != '__main__':\n    main()\nx = 1\n", true, none},
      {"other value is no guard", "if __name__ == '__mai':\n    main()\nx = 1\n", true, none},
      {"concatenated literal is no guard", "if __name__ == '__ma' 'in__':\n    main()\nx = 1\n", true, none},
      {"attribute is no guard", "if m.__name__ == '__main__':\n    main()\nx = 1\n", true, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedFixture m(c.text);
    // Stops the test before `body()[1]` is read if a text does not parse to exactly two
    // statements.
    ASSERT_EQ(m.body().size(), 2u);
    EXPECT_EQ(statement_separation(*m.body()[0], *m.body()[1], c.first_party, c.group_imports), c.expected);
  }
}

}  // namespace
}  // namespace velin::primitives::blanks
