#pragma once

#include "core/attribute.h"

#include <Eigen/Core>

// A colour attribute apart from the others: Eigen is a heavy include, and
// only the few places that read or write a colour need it.

namespace attribute_detail {
// Eigen leaves the components of a default-constructed vector unset.
template <>
inline Eigen::Matrix<float, 4, 1> blank<Eigen::Matrix<float, 4, 1>>()
{
    return Eigen::Matrix<float, 4, 1>::Zero();
}
} // namespace attribute_detail

// Red, green, blue and alpha as floats.
using ColorAttribute = AttributeT<Eigen::Matrix<float, 4, 1>, NA_COLOR>;
