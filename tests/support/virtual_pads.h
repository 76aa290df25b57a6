// Virtual game controllers for the tests of the controls and the Controllers menu: plugged in
// and pulled out through SDL, every event handed to the controls as play hands it.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "controls.h"

struct VirtualPads {
  std::vector<SDL_Joystick*> pads;

  // Plugs in a controller with 6 axes and 21 buttons.
  void plug() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr) << SDL_GetError();
    pads.push_back(j);
    pump();
  }
  void unplug(size_t which) {
    SDL_JoystickID id = SDL_JoystickInstanceID(pads[which]);
    SDL_JoystickClose(pads[which]);
    pads.erase(pads.begin() + (long)which);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    pump();
  }
  void unplugAll() {
    while (!pads.empty()) unplug(0);
  }
  void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) controls_event(&e);
  }
};
