# The sweeps that run a program hundreds of times start first. A fresh
# build has no times of an earlier run to order the tests by, and one of
# these started late ends the run alone: under wine, where a program takes
# a tenth of a second to start, a minute after the rest.
set_tests_properties(Faults.Kovlift Kills.Kovhop Kills.Kovlift Faults.Kovhop PowerCut.Kovlift
                     PROPERTIES COST 1000)
