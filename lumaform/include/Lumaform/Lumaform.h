#pragma once

// Lumaform: the icon renderer.

#include <Lumaform/FinalizedIcon.h>
#include <Lumaform/GlobalConfiguration.h>
#include <Lumaform/Icon.h>
#include <Lumaform/IconStyle.h>
