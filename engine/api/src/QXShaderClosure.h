#pragma once

// The closure behind a public shader, for the interfaces that hand it to styles and fills.

#include <Vantrel/QXShader.h>

#include "shaders/CustomShader.h"

namespace QX {

// An empty closure for a null shader.
const CustomShader::Closure& shader_closure(QXShaderRef shader);

} // namespace QX
