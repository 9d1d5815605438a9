// Test support: a parsed fixture with its comment ranges, as a `SourceView`.
#pragma once

#include "source/testing/parsed_fixture.h"

namespace velin::primitives::range::testing {

using Parsed = source::testing::ParsedFixture;

}  // namespace velin::primitives::range::testing
