import math
from dataclasses import dataclass
import sys
from shapes import units

default_precision=3

@dataclass
class Rectangle:
    width: float
    height: float
    def area(self):
        return self.width*self.height

@dataclass
class Circle:
    radius: float
    def area(self) -> float:
        return round(math.pi * self.radius ** 2, default_precision)

def describe(shape, out=sys.stdout):
    name = type(shape).__name__
    area = shape.area()
    print("%s with area %s %s" % (name, area, units.SQUARE), file=out)
