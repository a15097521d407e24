// CPU clock, the elapsed-time line, and date and time of day.
#include "common/vqtime.hpp"

#include "common/blkdat.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"

#include <cmath>
#include <cstdio>

namespace vq {

namespace {

// The process clock adds up the CPU time of every thread, so a parallel loop can advance it faster
// than the wall clock.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// localtime_r fills the caller's own struct, where localtime would share one static buffer between
// threads.
std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

// The start and previous readings live in common().clock, so all callers share one clock, and a
// call from anywhere moves the point that the next interval is measured from.
double vqtime(int mode) {
  Clock& c = common().clock;
  const double now = cpu_seconds();
  double elapsed = 0.0;
  if (mode == 0) {
    c.start = now;
  } else if (mode == 1) {
    elapsed = now - c.start;
  } else {
    elapsed = now - c.previous;
  }
  c.previous = now;
  return elapsed;
}

std::string vq_elapsed_line(double seconds) {
  const long w = long(std::floor(seconds));
  const long days = w / 86400;
  const long hours = (w % 86400) / 3600;
  const long minutes = (w % 3600) / 60;
  // Taken from the unfloored value, so that the fraction of a second survives for the one decimal
  // printed.
  const double rest = seconds - 86400.0 * double(days) - 3600.0 * double(hours) - 60.0 * double(minutes);
  std::string line = ff::format("(a,i0,a,i0,a,i0,a,f4.1,a)", " Elapsed CPU time : ", days, " days  ", hours,
                                " hours  ", minutes, " minutes ", rest, " seconds.");
  line.resize(size_t(lenstr(line)));
  return line;
}

void wrvqtime(double seconds, int unit) {
  const std::string line = vq_elapsed_line(seconds);
  vqtextio(" ");
  vqtextio(line);
  if (unit > 0) write(unit, "(a)", line);
}

std::string getdate(const std::tm& t) {
  static constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[16];
  // tm_year counts from 1900, so 124 becomes 2024 and prints as 24; tm_mon counts from 0 and
  // indexes the table directly.
  std::snprintf(buf, sizeof buf, "%02d-%s-%02d", t.tm_mday, months[t.tm_mon % 12], (t.tm_year + 1900) % 100);
  return buf;
}

std::string getdate() { return getdate(local_now()); }

std::string gettime(const std::tm& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string gettime() { return gettime(local_now()); }

std::string audit_date(const std::tm& t) {
  char buf[32];
  // Unlike the table lookup in getdate, the printed month needs 1 added, as tm_mon is 0 for
  // January.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

std::string audit_date() { return audit_date(local_now()); }

}  // namespace vq
