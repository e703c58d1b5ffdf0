print('not scrambled')
