// The set-up engine's index sort, compiled into the refinement library while
// the routine still lives with the set-up engine (the refinement library does
// not link the set-up engine's).  To be removed once the index sort has
// moved into the refinement library; sort_index (lsqutil.cpp) then calls it there.
#include "setup/refine_services.cpp"
