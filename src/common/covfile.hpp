// The covariance file vq.cov of a refinement, as the geometry and properties
// programs read it, checked against the model of the parameter file they
// read with it.
//
// Five unformatted records: n and the goodness of fit (int32, float32); the
// upper triangle of the n x n covariance matrix by rows (float32); per
// variable its atom field (the atom 1..natoms, minus the kappa set, 0 for
// the global parameters, minus the scale factor), its slot code (1..75) and
// the kappa set of its atom (int32 each).
#pragma once

#include <string>
#include <vector>

namespace vq {

// What the parameter file read by the program says of its model.
struct CovarianceModel {
  std::string file;  // the parameter file, for the messages
  int nvar = 0;      // least-squares variables (USAGE item 11)
  int natoms = 0;
  int nkappa = 0;    // kappa sets
};

struct CovarianceFile {
  int nvar = 0;
  float gof = 0.0f;
  std::vector<float> upper;              // (1,1) .. (1,n), (2,2) .. (2,n), ...: n(n+1)/2 values
  std::vector<int> iatom, itype, ikapp;  // per variable
};

// Reads the covariance file open on unit (name: its file name) and closes
// it.  Throws vq::Error naming the file and the record when a record is
// missing or of another length than n variables give it, when a value has
// no finite value, and when the file is not one of the model: its count of
// variables differs from the parameter file's, or a variable names an atom,
// kappa set or slot the model does not have.
CovarianceFile read_covariance(int unit, const std::string& name, const CovarianceModel& model);

}  // namespace vq
