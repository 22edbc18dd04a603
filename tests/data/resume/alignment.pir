>P1;Vibrio_alpha
Vibrio alpha, simulated domain sequence
MSKGEELFTGVVPGLVELDGDVNGHKFSVR*
>P1;Vibrio_beta
Vibrio beta, simulated domain sequence
MSKGEELFTGVVPGLVELDGDVNGHKFSVR*
>P1;Shewanella_one
Shewanella one, simulated domain sequence
MSKGEELFVGRTPGLVELDGDVNGHKFSVR*
>P1;Shewanella_two
Shewanella two, simulated domain sequence
MSKGEELFTGRTPGLVELDGDVNGHKFSVR*
>P1;Pseudomonas_p1
Pseudomonas p1, simulated domain sequence
MSKGIELYTGVVPILVELDIDVNGHKFSVR*
>P1;Pseudomonas_p2
Pseudomonas p2, simulated domain sequence
MSKGEELFTGVTPILVELDGDVLGHKFSVR*
>P1;Azotobacter_v
Azotobacter v, simulated domain sequence
MSKGEELFTGVVPILVELDGDVLGHKFSVL*
>P1;Bacillus_s
Bacillus s, simulated domain sequence
MSKGIELFTGVVPILKELDGDVNGHKFSVR*
>P1;Bacillus_l
Bacillus l, simulated domain sequence
MSKGIELFTGVVPILKELDGDVNIHKFSVR*
>P1;Listeria_m
Listeria m, simulated domain sequence
MSKGIELFTGVVPGLKELDGDVNGHKESVR*
>P1;Streptomyces_c
Streptomyces c, simulated domain sequence
MSKGIELFTGVTPILVELDGDVNGHKFSVR*
>P1;Mycobacterium_t
Mycobacterium t, simulated domain sequence
MSKGIELFTGVVPILVELDGDVNGHKFSVR*
>P1;Mycobacterium_s
Mycobacterium s, simulated domain sequence
MSKGIELFTGVVPILVELDGDVNGHKFSVL*
>P1;Thermus_aq
Thermus aq, simulated domain sequence
---AEEYFTGRVPGLVELDGDVNIHKESVL*
>P1;Deinococcus_r
Deinococcus r, simulated domain sequence
--KAEELFTGRVPGLVELDGDVNIHKESVL*
