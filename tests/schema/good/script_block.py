# /// script
# requires-python = ">=3.12"
# dependencies = []
#
# [tool.velin]
# code-line-length = 100
# target-version = "3.12"
#
# [tool.velin.rules]
# align-equals = false
# stack-method-chains = { max-links = 3, max-shift = 0 }
# ///
"""A script that carries its own configuration."""

print("hello")
