# The task SYSTEM starts here. A background and five pictures from the pack,
# one of each format the engine reads: two of them move across the window,
# each is drawn with its own blend mode and opacity; after two seconds the
# game ends.
label SYSTEM_START
image_object name="bg", order=1, file="bg.bmp"
image_object name="sun", order=2, file="sun.png", x=40, y=60, blend=5, opacity=200
image_object name="ink", order=3, file="ink.gif", x=400, y=80, blend=3, opacity=256
image_object name="glow", order=4, file="glow.jpg", x=240, y=300, blend=1, opacity=128
image_object name="badge", order=5, file="badge.kcg", x=500, y=360, blend=10, opacity=220
image_object name="seal", order=6, file="seal.webp", x=20, y=380, blend=15, opacity=256
loop 120
step += 1
image_object name="sun", x=40 + step * 3, y=60 + step
image_object name="ink", x=400 - step * 2, y=80 + step * 2
wait frames=1
endloop
frames_seen = frame_count
exit
