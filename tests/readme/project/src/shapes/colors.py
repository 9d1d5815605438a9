black=(0,0,0)
white = (255, 255, 255)
