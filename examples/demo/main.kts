# The demo scene: dusk over the hills. A glow sinks across the sky, a girl
# appears against the light, the message window rises with a chime and
# sparks drift up, over music that fades in and, at the end, out. About
# nine seconds at 60 frames a second, then the game ends. With the E-mote
# player library beside the program, an animated character stands on the
# hills too.
#
# scene_setup places every layer; the frame loop calls one label per moving
# part. A new part is a label of its own and a call in the loop.
label SYSTEM_START
call scene_setup
loop 540
  frame += 1
  call move_glow
  call fade_in_character
  call raise_window
  call drift_sparks
  call settle_shadow
  call play_sounds
  call show_companion
  wait frames=1
endloop
exit

# Layers from the back to the front (order), each with its blend mode:
# the glow brightens the sky (Screen), the shadow darkens the ground
# (Multiply), the sparks add their light (Add).
label scene_setup
image_object name="sky", order=1, file="sky.jpg"
image_object name="glow", order=2, file="glow.png", x=80, y=120, blend=5
image_object name="hills", order=3, file="hills.png", y=240
image_object name="shadow", order=4, file="shadow.png", x=300, y=446, blend=3, opacity=0
image_object name="girl", order=5, file="girl.webp", x=320, y=100, opacity=0
i = 0
loop 12
  image_object name="spark" + str(i), order=10 + i, file="spark.gif", blend=1, opacity=160 + i * 8
  i += 1
endloop
image_object name="window", order=30, file="window.bmp", x=20, y=360, opacity=0
call process_pictures
call setup_companion
return

# The E-mote character: a KTEM file (companion.psb, written by ktem) whose
# parts swing about their pivots while its idle timeline loops. It is made
# only when the player library is there and the layers go to the card; the
# card draws it, and each frame the card's picture of it is read back into
# the window-sized layer "stage", which the scene shows above the girl.
label setup_companion
script_file_info emote=1, result=companion
if companion == 1 && $113 == 1
  image_object name="companion", order=7, file="companion.psb", x_fine=13000, y_fine=43000, visible=1
  image_object name="companion", textures=1
  image_object name="stage", order=8, file="stage.png", visible=1, gpu_request=1
else
  companion = 0
endif
return

# Pictures made by the image-process command: the girl's soft shadow (her
# alpha blurred, the colour black), a thumbnail of the sky (the supersampled
# bilinear) shown as a tilted photo in the corner, and the message text
# drawn into the window with font slot 1. The message is appended with the
# message commands and read back through its system value.
label process_pictures
image_process name="girl", second="girl_soft", shadow_weighted=1, p1=8
image_object name="girl_soft", order=4, x=334, y=94, opacity=0
image_process name="sky", second="thumb", resample_40=1, width=128, height=96
image_object name="thumb", visible=0
image_process name="thumb", second="photo", rotate_bilinear=1, p1=-8
image_object name="photo", order=6, x=492, y=14
# "夕暮れの丘に、光がゆっくりと沈んでいく。"
append_text text="\x97\x5B\x95\xE9\x82\xEA\x82\xCC\x8B\x75\x82\xC9\x81\x41\x8C\xF5\x82\xAA\x82\xE4\x82\xC1\x82\xAD\x82\xE8\x82\xC6\x92\xBE\x82\xF1\x82\xC5\x82\xA2\x82\xAD\x81\x42"
text_style slot=1, colour=0xFFF0D8, second_colour=0xFFC890, gradient=1, extra_style=1, size=22
image_process name="window", font_slot=1, draw_text=1, text=message_text, x1=30, y1=72
return

# The glow sinks slowly from the upper left towards the hills.
label move_glow
image_object name="glow", x=80 + frame * 300 / 540, y=120 + frame * 60 / 540
return

# Frames 40 to 160: the girl fades in and rises a little; her shadow with her.
label fade_in_character
if frame >= 40 && frame <= 160
  t = (frame - 40) * 256 / 120
  image_object name="girl", opacity=t, y=100 - (frame - 40) * 16 / 120
  image_object name="shadow", opacity=t
endif
return

# Frames 180 to 240: the message window rises and fades in, staying
# translucent so that the scene shows through it.
label raise_window
if frame >= 180 && frame <= 240
  image_object name="window", opacity=(frame - 180) * 176 / 60, y=360 - (frame - 180) / 2
endif
return

# Frames 160 to 220: once she stands, her soft shadow darkens behind her.
label settle_shadow
if frame >= 160 && frame <= 220
  image_object name="girl_soft", opacity=(frame - 160) * 144 / 60
endif
return

# The character blinks every two and a half seconds and waves once the
# message window is up; the card draws it into "stage" every frame.
label show_companion
if companion == 1
  if frame % 150 == 75
    emote layer="companion", timeline="blink", play=1
  endif
  if frame == 250
    emote layer="companion", timeline="wave", play=1
  endif
  image_object name="stage", gpu_frame=1
endif
return

# Twelve sparks float upwards at different speeds and start again below.
label drift_sparks
i = 0
loop 12
  image_object name="spark" + str(i), x=(i * 53 + frame * (1 + i % 3) / 4) % 640, y=470 - (i * 41 + frame * (1 + i % 4)) % 400
  i += 1
endloop
return

# The music fades in over two seconds when the scene begins and loops; the
# chime plays once as the message window starts to rise; the music fades
# out over the last second.
label play_sounds
if frame == 1
  sound_load name="music", file="music", volume=160, play=1, fade=2000
endif
if frame == 180
  sound_load name="chime", file="chime", loop_count=1, play=1
endif
if frame == 480
  sound_load name="music", play=0, fade=1000
endif
return
