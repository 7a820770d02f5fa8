@a.b
def f(): return rf'{x["}"]!r:{w}} {{' + '''
''' # c
match x:
