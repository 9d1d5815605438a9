class Dialect:
    """A comment line above an attribute travels with it when the methods are sorted."""

    _name = ""
    _valid = False
    # placeholders
    delimiter = None
    quotechar = None

    def quote(self):
        pass

    def escape(self):
        pass
