"""A statement after a trailing comment continued on comment lines, at module level and in a class."""
import os

B = 2  # note
       # more
A = 1
C = 3


class K:
    b = 2  # note
           # more
    a = 1
    c = 3


print(os, A, B, C, K)
