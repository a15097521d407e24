// The set-up engine's driver: start values, command line, the ERROR and
// WARNING protocol files, the timer, and the order of the steps.
#pragma once

#include <string>
#include <vector>

#include "setup/engine/model.hpp"

namespace vq::setup {

// Clears the model and sets its start values (vqset_init1 included).
void vqset_init(SetupModel& s);
// Start values, the protocol files ERROR and WARNING, and the path of the
// dispersion program from executable.info (read and deleted).
void vqset_init1(SetupModel& s);
void initwavef(WaveRecord& w);

// The command line after the program name: compound id, source type,
// databank key and the atom-sorting switch.  argtext keeps the first
// argument whole (40 characters) for the CIF reader.
void getiniargs(const std::vector<std::string>& args, std::string& cid, std::string& srctyp, std::string& bank,
                int& isortat, std::string& argtext);

// CPU timer: mode 0 starts it (t = 0), mode 1 gives the time since the start,
// any other mode the time since the previous call.
void timer(int mode, double& t);
// The elapsed-time line, built in a 255-character field as written.
std::string wrtimer_line(double t);
void wrtimer(double t, int lun);

// The set-up's log vqset.out, to which each program of the set-up appends
// its console copy at the end of its run: "" when it can be written, else
// the reason.  Asked before a run replaces any result, so that a log that
// cannot be written stops the run instead of being passed over.
std::string chain_log_fault();

// First channel of 15..50 not open, or 0.
int getfu();
// Marks lun free in the file layer's table of open channels.
void resetfileusage(int lun);
// The part of a path after its last '/' or '\', blank-padded to the same length.
void shortname(std::string& path);

// The whole run; returns the exit status (0 success, 1 failure with the
// reason in ERROR).
int vqseteng(const std::vector<std::string>& args);

}  // namespace vq::setup
