OziExplorer Track Point File Version 2.1
WGS 84
Altitude is in Feet
Reserved 3
0,2,255,1
4
  46.500000,   7.250000,0, 1354,, 03/05/08, 10:04:05
46.6,7.3,1,-777,,x,y
 46.7, 7.4,0, -777.0
0, 0,1, 0,, 03/05/08, 10:04:05
