// What every stage of the desktop's compositor knows of the window it draws, in output pixels, as
// window_params.list lays out `WindowParams`.
#include "window_params.glsl"

layout(push_constant) uniform Window { WINDOW_PARAMS_MEMBERS } w;
