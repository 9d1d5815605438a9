SQUARE = "m²"
