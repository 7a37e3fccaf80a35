/*
 * Creates the parameter array; a count of zero or less creates none.
 */
#include "iplug/IPlugAPIBase.h"

namespace iplug {

Plugin::Plugin(int nParams)
    : mNParams(nParams > 0 ? nParams : 0),
      mParams(std::make_unique<IParam[]>(static_cast<size_t>(mNParams))) {}

Plugin::~Plugin() = default;

}  // namespace iplug
