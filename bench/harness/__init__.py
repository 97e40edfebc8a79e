"""The modules of bench/run, one phase or one kind of helper each."""
