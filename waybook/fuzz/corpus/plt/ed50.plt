OziExplorer Track Point File Version 2.1
European 1950
Altitude is in Feet
Reserved 3
0,2,255,1
1
45.0,9.0,0,0
