/* Keeps the simulation library non-empty while it has no other sources. */
typedef int pavixer_sim_empty_unit;
