#include "platform/OnnxApiTable.h"

#include <atomic>

namespace orvantis
{
namespace
{
// Constant-initialised, so it is null before any constructor of another global runs.
std::atomic<const void*> table { nullptr };
} // namespace

const void* onnxApiTable() noexcept
{
    return table.load (std::memory_order_acquire);
}

void setOnnxApiTable (const void* t) noexcept
{
    table.store (t, std::memory_order_release);
}

} // namespace orvantis
