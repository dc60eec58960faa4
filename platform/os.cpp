#include "os.h"

namespace os {

namespace {
sys* current = nullptr;
}

sys& get() { return current ? *current : native(); }
void set(sys* s) { current = s; }

}  // namespace os
