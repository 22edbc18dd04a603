>P1;Alpha
Alpha test sequence
MKVLAGTRDE
LIKF*
>P1;Beta
Beta test sequence
MKILSGTRDE LVKF*
>P1;Gamma
Gamma test sequence
MRVLAGSKDQLIKW*
>P1;Delta
Delta test sequence
MRVISGSKDQ
LVRW*
>P1;Epsilon
Epsilon test sequence
MKVLAGTRNELI-F*
>P1;Outside
Not in the tree
MKVLAGTRDELIKF*
