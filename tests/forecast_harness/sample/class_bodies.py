class Settings:
    """Attributes in runs, methods out of order."""

    width = 88
    indent_width = 4
    name: str = "settings"
    tab: bool = False

    def validate(self):
        return self.width > 0

    def describe(self):
        return f"{self.name}: {self.width}"

    class Inner:
        size = 1
        capacity_limit = 2

        def second(self):
            pass

        def first(self):
            pass

    def apply(self, other):
        other.width = self.width
        other.indent_width = self.indent_width
        return other
