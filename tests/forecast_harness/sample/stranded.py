foo( 1, 2 )
values = [ 1, 2, 3 ]
table = { "key": 1 }
short  = 1
longer = 2
call(first = 1, second = 2)
