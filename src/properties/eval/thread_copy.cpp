// A copy of a properties run for another thread.
#include "properties/eval/thread_copy.hpp"

#include "properties/eval/elpot.hpp"

namespace vq::props {

std::unique_ptr<Eval> thread_copy(Eval& ev) {
  auto c = std::make_unique<Eval>();
  c->model = density::evaluation_copy(ev.model);
  if (ev.model.exactpfg) install_electrostatics(c->model);
  c->opt = ev.opt;
  c->sf = ev.sf;
  return c;
}

}  // namespace vq::props
