"""Shapes and their areas."""
from shapes.geometry import Circle, Rectangle
