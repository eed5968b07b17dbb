# The demo scene: dusk over the hills. A glow sinks across the sky, a girl
# appears against the light, the message window rises and sparks drift up.
# About nine seconds at 60 frames a second, then the game ends.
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

# Twelve sparks float upwards at different speeds and start again below.
label drift_sparks
i = 0
loop 12
  image_object name="spark" + str(i), x=(i * 53 + frame * (1 + i % 3) / 4) % 640, y=470 - (i * 41 + frame * (1 + i % 4)) % 400
  i += 1
endloop
return
