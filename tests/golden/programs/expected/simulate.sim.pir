>P1;Bacillus_s
Bacillus_s, simulated two-state columns
IIKIKKKIIKKKKIIIIIKK*
>P1;Bacillus_l
Bacillus_l, simulated two-state columns
IIKIKKIIIKKKKKKIIIKK*
>P1;Listeria_m
Listeria_m, simulated two-state columns
IIKIKKIIIKKKIKKIIIKK*
>P1;Streptomyces_c
Streptomyces_c, simulated two-state columns
KIKIIIIIIKKKIKKIIIKK*
>P1;Mycobacterium_t
Mycobacterium_t, simulated two-state columns
IIKIIIKIIIKKIKKIIIKK*
>P1;Mycobacterium_s
Mycobacterium_s, simulated two-state columns
IIKIIIIIKIKKIKKIIIKK*
>P1;Thermus_aq
Thermus_aq, simulated two-state columns
IIKKKIKIKKKKIKKIIIKK*
>P1;Deinococcus_r
Deinococcus_r, simulated two-state columns
KIKIKIKIKKKKIIKIIIKK*
>P1;Vibrio_alpha_strain_of_the_bun
Vibrio_alpha_strain_of_the_bun, simulated two-state columns
IIKIKIIIIKKIIKKIIIKK*
>P1;Vibrio_beta
Vibrio_beta, simulated two-state columns
IIKIKIIIIKKIIKKKIIKK*
>P1;Shewanella_one
Shewanella_one, simulated two-state columns
IIKIKIIIIKKKIKKIIIKI*
>P1;Shewanella_two
Shewanella_two, simulated two-state columns
IIKIKIIIIKIIIKKIIIII*
>P1;Pseudomonas_p1
Pseudomonas_p1, simulated two-state columns
IKKIKIIKIKKKIKKIIIKK*
>P1;Pseudomonas_p2
Pseudomonas_p2, simulated two-state columns
IKKIIIIKIKKKIKKKIIKK*
>P1;Azotobacter_v
Azotobacter_v, simulated two-state columns
IKKIIKIKIKKKIKKIIIKK*
