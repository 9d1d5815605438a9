name = "velin"
count = 3
greeting = "hello %s" % name
summary = "{} has {} rules".format(name, count)
long_line = "a rather long message about %s that goes on and on until it no longer fits the width" % name
