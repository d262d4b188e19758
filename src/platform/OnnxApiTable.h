#pragma once

namespace orvantis
{

/** The ONNX Runtime API table (API version 22) that every inference call goes
    through, kept for the life of the process. The stem code fetches it from the
    runtime library and installs it here; until then, and on a machine without a
    usable runtime, it is null and stem separation is unavailable (the program
    still starts). Type-erased so that nothing outside the stem code needs the
    runtime's declarations. // any thread */
const void* onnxApiTable() noexcept;

/** Installs the table (null clears it). // any thread */
void setOnnxApiTable (const void* table) noexcept;

} // namespace orvantis
