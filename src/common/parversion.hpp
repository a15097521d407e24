// The revision stamp of the program that wrote a parameter file: the
// number in its "$Revision:" banner line, a trailing letter adding
// thousandths (2024.1a gives 2024.101).  The refinement and the
// probability-density program tell old-style files by it.
#pragma once

namespace vq {

// The stamp of the file open on unit (rewound first; its first 100 lines are
// searched), or 0 when it has none.
double getvqver(int unit);

}  // namespace vq
