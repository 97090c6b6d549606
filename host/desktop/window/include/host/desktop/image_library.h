#pragma once

namespace earwise {

// SDL_image is opened at run time (see image_library.cpp): this starts
// opening it on a thread of its own, so that the first picture need not
// wait for it. The first picture does it otherwise.
void ImageLibrarySoon();

}  // namespace earwise
