; Game-like benchmark cartridge: frames shaped like a busy game's, for bench_game_fps.
;
; After start-up (sound driver upload, picture set-up) everything is driven by the NMI:
; - vertical blank (nmi_main): the VRAM queue that the logic filled (4 KiB: a tilemap from work
;   RAM and tiles from ROM) by DMA, the 544-byte OAM buffer, 64 bytes of palette, the scroll
;   registers, and five HDMA channels set up anew (BG2 per-line scroll from a work-RAM table,
;   BG1 scroll through an indirect table, a fixed-colour gradient, the window edges, BG3
;   vertical scroll);
; - the logic (frame_logic), which keeps the CPU busy for most of the frame and then waits for
;   the next NMI: 48 objects run through a ROM dispatch table (JSR (abs,X), one type calling a
;   bank-$81 routine with JSL), mostly in 16-bit mode with their fields on the direct page, with
;   the hardware multiplier and divider; a sprite pass writing all 128 OAM entries; the
;   per-line scroll table; one tilemap column; a palette rotation; one sound command through
;   the ports with the driver's acknowledgement.
; The picture: mode 1, BG1 BG2 BG3 and sprites on the main screen, BG2 and BG3 on the sub
; screen, half-add colour math, window 1 on BG1 and as the colour window. The sound driver
; plays eight voices with ADSR, pitch modulation, echo and the FIR filter, sweeping one
; voice's pitch on every tick of timer 0.
;
; Result block: RES_DATA+0 u16 logic frames, RES_DATA+2 u16 NMIs, RES_DATA+4 u16 the line on
; which the last frame's logic ended (the picture unit's latched vertical counter).
;
; Everything is deterministic: the same image runs the same frames on the interpreter and on
; its translation (bench_game.inv).

.include "vexa.inc"

R_FRAMES = RESULT + 2
R_NMIS   = RESULT + 4
R_LINE   = RESULT + 6

OBJ_COUNT = 48
OBJ_SIZE  = 32
OBJ_BASE  = $0400
OBJ_TYPE  = 0
OBJ_X     = 2
OBJ_Y     = 4
OBJ_VX    = 6
OBJ_VY    = 8
OBJ_TIMER = 10
OBJ_TILE  = 12          ; tile number (low byte) and attributes (high byte)
OBJ_ANG   = 14
OBJ_HP    = 16
OBJ_ACC   = 18
OBJ_CX    = 20
OBJ_CY    = 22

OAMBUF    = $0A00       ; 544 bytes
PALBUF    = $0C20       ; 64 bytes, palettes 0 and 1
HDMASCR   = $0C60       ; BG2 per-line scroll table: 2 x (count, 112 words), end
HDMAIND   = $0E40       ; the words that BG1's indirect scroll table points at
QUEUE     = $0E60       ; VRAM queue: entries of 8 bytes (source long+pad, VRAM word, size)
MAPBUF    = $7E3000     ; BG1 tilemap, 2 KiB

PASSES    = 2           ; object-loop passes per frame: the logic ends near line 210

.segment "ZEROPAGE"
frame:    .res 2
nmicount: .res 2
seq:      .res 2
t0:       .res 2
t1:       .res 2
t2:       .res 2
t3:       .res 2
rng:      .res 2
objptr:   .res 2
pass:     .res 2
qlen:     .res 2
pad:      .res 2
waitnmi:  .res 2

.segment "CODE"
.a16
.i16
init:
  ldx #$1fff
  txs
  lda #$0000
  tcd
  phk
  plb
  sep #$20
  .a8
  lda #$01
  sta a:ROM_SPEED
  lda #$80
  sta a:PPU_DISPLAY           ; forced blank during set-up
  rep #$20
  .a16
  jsr spc_upload
  jsr ppu_setup
  jsr obj_setup
  lda #$1234
  sta z:rng
  sep #$20
  .a8
  lda #$0f
  sta a:PPU_DISPLAY
  lda #$81                    ; NMI and automatic joypad read
  sta a:NMI_ENABLE
  rep #$20
  .a16

main:
  jsr frame_logic
  lda z:nmicount
  sta z:waitnmi
main_wait:
  wai
main_woke:
  lda z:nmicount
  cmp z:waitnmi
  beq main_wait
  bra main

; ------------------------------------------------------------------------------ logic
frame_logic:
  inc z:frame
  lda a:JOY1_L
  sta z:pad
  lda #PASSES
  sta z:pass
fl_pass:
  jsr obj_loop
  dec z:pass
  bne fl_pass
  jsr sprite_pass
  jsr hdma_update
  jsr map_stream
  jsr pal_rotate
  jsr build_queue
  jsr sound_cmd
  sep #$20
  .a8
  lda a:PPU_SLHV              ; latch the counters
  lda a:PPU_OPVCT
  sta a:R_LINE
  lda a:PPU_OPVCT
  and #$01
  sta a:R_LINE + 1
  rep #$20
  .a16
  lda z:frame
  sta a:R_FRAMES
  lda #RESULT_DONE
  sta a:RES_STATUS
  rts

obj_loop:
  lda #OBJ_BASE
  sta z:objptr
ol_next:
  tcd
  lda z:OBJ_TYPE
  asl a
  tax
  jsr (.loword(obj_tab),x)
  lda #$0000
  tcd
  lda z:objptr
  clc
  adc #OBJ_SIZE
  sta z:objptr
  cmp #OBJ_BASE + OBJ_COUNT * OBJ_SIZE
  bcc ol_next
  rts

; Type 0, walker: velocity with gravity, bounces off the edges, an animation timer.
obj_walker:
  lda z:OBJ_X
  clc
  adc z:OBJ_VX
  sta z:OBJ_X
  cmp #240
  bcc ow_xok
  lda z:OBJ_VX
  eor #$ffff
  inc a
  sta z:OBJ_VX
  lda z:OBJ_X
  bpl ow_xhigh
  lda #8
  bra ow_xset
ow_xhigh:
  lda #232
ow_xset:
  sta z:OBJ_X
ow_xok:
  lda z:OBJ_VY
  clc
  adc #2
  sta z:OBJ_VY
  lda z:OBJ_ACC
  clc
  adc z:OBJ_VY
  sta z:OBJ_ACC
  and #$fff0
  beq ow_ydone
  cmp #$8000
  ror a
  cmp #$8000
  ror a
  cmp #$8000
  ror a
  cmp #$8000
  ror a
  clc
  adc z:OBJ_Y
  sta z:OBJ_Y
  lda z:OBJ_ACC
  and #$000f
  sta z:OBJ_ACC
ow_ydone:
  lda z:OBJ_Y
  cmp #200
  bcc ow_anim
  lda #200
  sta z:OBJ_Y
  ; bounce: vy = -(vy * 3 / 4) with the multiplier (magnitude below 256)
  lda z:OBJ_VY
  bpl ow_vpos
  eor #$ffff
  inc a
ow_vpos:
  and #$00ff
  ora #$0300                  ; multiplicand low byte, multiplier 3
  sta a:MUL_A                 ; $4202 and $4203: the product is ready at once
  lda a:MUL_RESULT_L
  lsr a
  lsr a
  eor #$ffff
  inc a
  sta z:OBJ_VY
ow_anim:
  dec z:OBJ_TIMER
  bne ow_done
  lda #8
  sta z:OBJ_TIMER
  lda z:OBJ_TILE
  eor #$0002
  sta z:OBJ_TILE
ow_done:
  rts

; Type 1, seeker: steps toward object 0, its speed from the distance divided by 8.
obj_seeker:
  lda a:OBJ_BASE + OBJ_X
  sec
  sbc z:OBJ_X
  sta a:t0
  bpl os_xpos
  eor #$ffff
  inc a
os_xpos:
  sta a:DIV_AL                ; dividend
  sep #$20
  .a8
  lda #8
  sta a:DIV_B
  rep #$20
  .a16
  lda a:DIV_RESULT_L
  inc a
  bit a:t0
  bpl os_xadd
  eor #$ffff
  inc a
os_xadd:
  clc
  adc z:OBJ_X
  and #$00ff
  sta z:OBJ_X
  lda a:OBJ_BASE + OBJ_Y
  sec
  sbc z:OBJ_Y
  cmp #$8000
  ror a
  cmp #$8000
  ror a
  clc
  adc z:OBJ_Y
  sta z:OBJ_Y
  lda z:OBJ_HP
  dec a
  bne os_hp
  lda z:OBJ_TILE
  eor #$4000                  ; flip
  sta z:OBJ_TILE
  lda #30
os_hp:
  sta z:OBJ_HP
  rts

; Type 2, orbiter: a circle around its centre, radius times a triangle wave, 8-bit maths.
obj_orbiter:
  lda z:OBJ_ANG
  clc
  adc #3
  and #$00ff
  sta z:OBJ_ANG
  lsr a
  lsr a
  tax
  sep #$20
  .a8
  lda f:tri_tab,x             ; signed -64..63
  sta a:t0
  bpl oo_p1
  eor #$ff
  inc a
oo_p1:
  sta a:MUL_A
  lda z:OBJ_HP                ; radius
  sta a:MUL_B
  rep #$20
  .a16
  lda a:MUL_RESULT_L
  xba
  and #$00ff
  bit a:t0 - 1                ; sign of t0's low byte
  bpl oo_p2
  eor #$ffff
  inc a
oo_p2:
  clc
  adc z:OBJ_CX
  sta z:OBJ_X
  txa
  clc
  adc #16
  and #$003f
  tax
  sep #$20
  .a8
  lda f:tri_tab,x
  sta a:t0
  bpl oo_p3
  eor #$ff
  inc a
oo_p3:
  sta a:MUL_A
  lda z:OBJ_HP
  sta a:MUL_B
  rep #$20
  .a16
  lda a:MUL_RESULT_L
  xba
  and #$00ff
  bit a:t0 - 1
  bpl oo_p4
  eor #$ffff
  inc a
oo_p4:
  clc
  adc z:OBJ_CY
  sta z:OBJ_Y
  rts

; Type 3, bumper: the collision routine of bank $81.
obj_bumper:
  jsl b81_collide
  lda z:OBJ_X
  clc
  adc z:OBJ_VX
  and #$00ff
  sta z:OBJ_X
  rts

; Sprites 0-95: two per object; 96-127: particles on a ring; then the high table.
sprite_pass:
  ldx #$0000
  lda #OBJ_BASE
  sta z:objptr
sp_obj:
  tcd
  lda z:OBJ_X
  and #$00ff
  ora z:OBJ_ACC               ; 0-15: the fall accumulator shakes the sprite a little
  sta a:OAMBUF, x
  lda z:OBJ_TILE
  sta a:OAMBUF + 2, x
  lda z:OBJ_X
  clc
  adc #8
  and #$00ff
  sta a:OAMBUF + 4, x
  lda z:OBJ_TILE
  inc a
  sta a:OAMBUF + 6, x
  lda z:OBJ_Y
  and #$00ff
  sep #$20
  .a8
  sta a:OAMBUF + 1, x
  sta a:OAMBUF + 5, x
  rep #$20
  .a16
  txa
  clc
  adc #8
  tax
  lda #$0000
  tcd
  lda z:objptr
  clc
  adc #OBJ_SIZE
  sta z:objptr
  cmp #OBJ_BASE + OBJ_COUNT * OBJ_SIZE
  bcc sp_obj
  ; particles
  ldy #$0000
sp_part:
  tya
  asl a
  asl a
  asl a
  clc
  adc z:frame
  and #$003f
  phx
  tax
  lda f:tri_tab, x
  and #$00ff
  clc
  adc #64
  sta z:t0
  txa
  clc
  adc #16
  and #$003f
  tax
  lda f:tri_tab, x
  and #$00ff
  clc
  adc #48
  xba
  ora z:t0
  plx
  sta a:OAMBUF, x
  tya
  and #$0007
  ora #$3420                  ; tile $20 + particle, palette 2, priority 3
  sta a:OAMBUF + 2, x
  inx
  inx
  inx
  inx
  iny
  cpy #32
  bcc sp_part
  ; high table: the size bits from ROM, the ninth X bits clear
  ldx #$0000
sp_high:
  lda a:oam_high, x
  sta a:OAMBUF + 512, x
  inx
  inx
  cpx #32
  bcc sp_high
  rts

; The BG2 per-line scroll table: a triangle wave that moves down one line per frame.
hdma_update:
  lda z:frame
  and #$003f
  asl a
  tay
  ldx #$0000
hu_first:
  lda a:wave_tab, y
  sta a:HDMASCR + 1, x
  iny
  iny
  tya
  and #$007e
  tay
  inx
  inx
  cpx #224
  bcc hu_first
  ldx #$0000
hu_second:
  lda a:wave_tab, y
  sta a:HDMASCR + 2 + 224, x
  iny
  iny
  tya
  and #$007e
  tay
  inx
  inx
  cpx #224
  bcc hu_second
  ; BG1's scroll, reached through the indirect table
  lda z:frame
  sta a:HDMAIND
  lsr a
  sta a:HDMAIND + 2
  eor #$ffff
  sta a:HDMAIND + 4
  rts

; One column of BG1's tilemap, from a random generator.
map_stream:
  lda z:frame
  and #$001f
  asl a
  tax
  ldy #32
ms_row:
  lda z:rng
  asl a
  bcc ms_noeor
  eor #$2d05
ms_noeor:
  sta z:rng
  and #$1c3f                  ; tile 0-63, palette 0-7, priority bit 13 sometimes
  sta f:MAPBUF, x
  txa
  clc
  adc #64
  tax
  dey
  bne ms_row
  rts

; Palettes 0 and 1 rotate by one colour each frame.
pal_rotate:
  lda a:PALBUF + 2
  sta z:t0
  ldx #$0002
pr_move:
  lda a:PALBUF + 2, x
  sta a:PALBUF, x
  inx
  inx
  cpx #62
  bcc pr_move
  lda z:t0
  sta a:PALBUF + 62
  rts

; The VRAM queue for the next vertical blank: the BG1 tilemap, half of the BG tiles (the half
; changes each frame) and the BG3 tiles.
build_queue:
  ldx #$0000
  lda #.loword(MAPBUF)
  sta a:QUEUE + 0, x
  lda #.bankbyte(MAPBUF)
  sta a:QUEUE + 2, x
  lda #$5000
  sta a:QUEUE + 4, x
  lda #$0800
  sta a:QUEUE + 6, x
  lda z:frame
  and #$0001
  xba
  asl a
  asl a                       ; 0 or $0400
  sta z:t0
  clc
  adc #.loword(bg_tiles)
  sta a:QUEUE + 8, x
  lda #.bankbyte(bg_tiles)
  sta a:QUEUE + 10, x
  lda z:t0
  lsr a                       ; VRAM words
  sta a:QUEUE + 12, x
  lda #$0400
  sta a:QUEUE + 14, x
  lda #.loword(bg3_tiles)
  sta a:QUEUE + 16, x
  lda #.bankbyte(bg3_tiles)
  sta a:QUEUE + 18, x
  lda #$4000
  sta a:QUEUE + 20, x
  lda #$0400
  sta a:QUEUE + 22, x
  lda #3
  sta z:qlen
  rts

; One sound command a frame: port 1 the voice, port 0 a sequence number that the driver
; echoes once it has taken the command.
sound_cmd:
  lda z:seq
  inc a
  cmp #128
  bcc sc_seq
  lda #1
sc_seq:
  sta z:seq
  sep #$20
  .a8
  lda z:frame
  sta a:APU_PORT1
  lda z:seq
  sta a:APU_PORT0
sc_wait:
  cmp a:APU_PORT0
  bne sc_wait
  rep #$20
  .a16
  rts

; ------------------------------------------------------------------------------ NMI
nmi_main:
  rep #$30
  pha
  phx
  phy
  phd
  phb
  lda #$0000
  tcd
  phk
  plb
  sep #$20
  .a8
  lda a:NMI_FLAG
  rep #$20
  .a16
  ; the VRAM queue on channel 0
  ldx #$0000
nq_next:
  cpx #3 * 8
  bcs nq_done
  txa
  lsr a
  lsr a
  lsr a
  cmp z:qlen
  bcs nq_done
  lda #$1801                  ; mode 1 to $2118/$2119
  sta a:DMA_CTRL
  lda a:QUEUE + 0, x
  sta a:DMA_AADR_L
  lda a:QUEUE + 2, x
  sta a:DMA_ABANK             ; and the size's low byte, written again below
  lda a:QUEUE + 6, x
  sta a:DMA_SIZE_L
  lda a:QUEUE + 4, x
  sta a:PPU_VMADDL
  sep #$20
  .a8
  lda #$80
  sta a:PPU_VMAIN
  lda #$01
  sta a:DMA_ENABLE
  rep #$20
  .a16
  txa
  clc
  adc #8
  tax
  bra nq_next
nq_done:
  stz z:qlen
  ; OAM
  stz a:PPU_OAMADDL
  lda #$0400
  sta a:DMA_CTRL
  lda #OAMBUF
  sta a:DMA_AADR_L
  lda #544
  sta a:DMA_SIZE_L
  sep #$20
  .a8
  stz a:DMA_ABANK
  lda #$01
  sta a:DMA_ENABLE
  ; palette
  stz a:PPU_CGADD
  rep #$20
  .a16
  lda #$2200
  sta a:DMA_CTRL
  lda #PALBUF
  sta a:DMA_AADR_L
  lda #64
  sta a:DMA_SIZE_L
  sep #$20
  .a8
  lda #$01
  sta a:DMA_ENABLE
  ; scroll registers not driven by HDMA
  lda z:frame
  sta a:PPU_BG1VOFS
  stz a:PPU_BG1VOFS
  sta a:PPU_BG3HOFS
  stz a:PPU_BG3HOFS
  rep #$20
  .a16
  ; HDMA: channels 1-5 from the table of register values
  ldx #$0000
nh_next:
  lda a:hdma_setup + 0, x     ; control and B-bus register
  sta a:DMA_CTRL + $10, x
  lda a:hdma_setup + 2, x     ; table address
  sta a:DMA_AADR_L + $10, x
  lda a:hdma_setup + 4, x     ; table bank and indirect bank
  sep #$20
  .a8
  sta a:DMA_ABANK + $10, x
  xba
  sta a:DMA_INDBANK + $10, x
  rep #$20
  .a16
  txa
  clc
  adc #$10
  tax
  cpx #$50
  bcc nh_next
  sep #$20
  .a8
  lda #$3e
  sta a:HDMA_ENABLE
  rep #$20
  .a16
  inc z:nmicount
  lda z:nmicount
  sta a:R_NMIS
  plb
  pld
  ply
  plx
  pla
  rti

; ------------------------------------------------------------------------------ set-up
obj_setup:
  ldx #$0000
  ldy #$0000
os_next:
  tya
  and #$0003
  sta a:OBJ_BASE + OBJ_TYPE, x
  tya
  asl a
  asl a
  asl a
  asl a
  and #$00f0
  clc
  adc #8
  sta a:OBJ_BASE + OBJ_X, x
  sta a:OBJ_BASE + OBJ_CX, x
  tya
  asl a
  asl a
  asl a
  and #$007f
  clc
  adc #40
  sta a:OBJ_BASE + OBJ_Y, x
  sta a:OBJ_BASE + OBJ_CY, x
  tya
  and #$0007
  sec
  sbc #3
  sta a:OBJ_BASE + OBJ_VX, x
  lda #$0000
  sta a:OBJ_BASE + OBJ_VY, x
  sta a:OBJ_BASE + OBJ_ACC, x
  tya
  and #$0007
  inc a
  sta a:OBJ_BASE + OBJ_TIMER, x
  tya
  asl a
  asl a
  and #$001c
  ora #$3000                  ; priority 3 (bits 12-13 of the attribute byte)
  sta a:OBJ_BASE + OBJ_TILE, x
  tya
  asl a
  asl a
  asl a
  asl a
  asl a
  sta a:OBJ_BASE + OBJ_ANG, x
  tya
  and #$000f
  clc
  adc #16
  sta a:OBJ_BASE + OBJ_HP, x
  txa
  clc
  adc #OBJ_SIZE
  tax
  iny
  cpy #OBJ_COUNT
  bcc os_next
  ; the palette buffer and the BG1 tilemap buffer start from ROM
  ldx #$0000
os_pal:
  lda f:palette, x
  sta a:PALBUF, x
  inx
  inx
  cpx #64
  bcc os_pal
  ldx #$0000
os_map:
  lda f:bg2_map, x
  sta f:MAPBUF, x
  inx
  inx
  cpx #$0800
  bcc os_map
  ; the BG2 scroll table's frame: two runs of 112 lines, repeat mode
  sep #$20
  .a8
  lda #$f0
  sta a:HDMASCR
  sta a:HDMASCR + 1 + 224
  stz a:HDMASCR + 2 + 448
  rep #$20
  .a16
  rts

; Mode 1, three layers and sprites, colour math, a window; graphics by DMA from bank $81.
ppu_setup:
  sep #$20
  .a8
  ldx #$0000
ps_regs:
  lda a:ppu_regs, x
  beq ps_regs_done
  sta z:t0
  stz z:t0 + 1
  lda a:ppu_regs + 1, x
  phx
  ldx z:t0
  sta a:$2100, x
  plx
  inx
  inx
  bra ps_regs
ps_regs_done:
  rep #$20
  .a16
  ; VRAM: BG tiles $0000, BG3 tiles $4000, maps $5000/$5400/$5800, sprite tiles $6000
  ldx #$0000
ps_vram:
  lda a:vram_init + 4, x
  beq ps_vram_done
  sta a:DMA_SIZE_L
  lda a:vram_init + 0, x
  sta a:DMA_AADR_L
  lda a:vram_init + 6, x
  sta a:PPU_VMADDL
  lda #$1801
  sta a:DMA_CTRL
  sep #$20
  .a8
  lda a:vram_init + 2, x
  sta a:DMA_ABANK
  lda #$80
  sta a:PPU_VMAIN
  lda #$01
  sta a:DMA_ENABLE
  rep #$20
  .a16
  txa
  clc
  adc #8
  tax
  bra ps_vram
ps_vram_done:
  ; the whole palette
  sep #$20
  .a8
  stz a:PPU_CGADD
  rep #$20
  .a16
  lda #$2200
  sta a:DMA_CTRL
  lda #.loword(palette)
  sta a:DMA_AADR_L
  lda #512
  sta a:DMA_SIZE_L
  sep #$20
  .a8
  lda #.bankbyte(palette)
  sta a:DMA_ABANK
  lda #$01
  sta a:DMA_ENABLE
  rep #$20
  .a16
  rts

; ------------------------------------------------------------------------------ sound driver upload
; The boot program's protocol: wait for $aa/$bb, then one block to $0200 and a jump there; the
; driver answers $5a on port 0 once it runs.
spc_upload:
  sep #$20
  .a8
su_wait:
  lda a:APU_PORT0
  cmp #$AA
  bne su_wait
  lda a:APU_PORT1
  cmp #$BB
  bne su_wait
  ldx #$0200
  stx a:APU_PORT2
  lda #$01
  sta a:APU_PORT1
  lda #$CC
  sta a:APU_PORT0
su_ack:
  cmp a:APU_PORT0
  bne su_ack
  ldy #$0000
su_byte:
  tyx
  lda f:spc_driver, x
  sta a:APU_PORT1
  tya
  sta a:APU_PORT0
su_echo:
  cmp a:APU_PORT0
  bne su_echo
  iny
  cpy #spc_driver_end - spc_driver
  bne su_byte
  ldx #$0200
  stx a:APU_PORT2
  stz a:APU_PORT1
  tya
  inc a
  sta a:APU_PORT0
su_done:
  lda a:APU_PORT0
  cmp #$5a
  bne su_done
  rep #$20
  .a16
  rts

; ------------------------------------------------------------------------------ bank $81
.segment "CODE81"
.a16
.i16
; Pushes the current object (direct page) away from any of the eight objects after it that
; overlaps it by 16 pixels.
b81_collide:
  ldx #$0000
bc_next:
  lda z:OBJ_SIZE + OBJ_X, x
  sec
  sbc z:OBJ_X
  bpl bc_dx
  eor #$ffff
  inc a
bc_dx:
  cmp #16
  bcs bc_skip
  lda z:OBJ_SIZE + OBJ_Y, x
  sec
  sbc z:OBJ_Y
  bpl bc_dy
  eor #$ffff
  inc a
bc_dy:
  cmp #16
  bcs bc_skip
  lda z:OBJ_VX
  eor #$ffff
  inc a
  sta z:OBJ_VX
bc_skip:
  txa
  clc
  adc #OBJ_SIZE
  tax
  cpx #8 * OBJ_SIZE
  bcc bc_next
  rtl

.segment "DATA81"
bg_tiles:                     ; 64 tiles of 4 bits per pixel
  .repeat 2048, i
    .byte <((i * 37 + 11) ^ (i >> 3)) & <($ff >> ((i >> 9) & 3))
  .endrepeat
bg3_tiles:                    ; 64 tiles of 2 bits per pixel
  .repeat 1024, i
    .byte <((i * 53 + 7) ^ (i >> 4)) & $f7
  .endrepeat
obj_tiles:                    ; 64 tiles of 4 bits per pixel
  .repeat 2048, i
    .byte <((i * 29 + 3) ^ (i >> 2)) | <(i & $11)
  .endrepeat
bg2_map:
  .repeat 1024, i
    .word ((i * 13) & 63) | (((i >> 5) & 7) << 10) | ((i & 16) << 9)
  .endrepeat
bg3_map:
  .repeat 1024, i
    .word ((i * 7 + (i >> 5)) & 63) | (((i >> 3) & 3) << 10) | ((i & 64) << 7)
  .endrepeat
palette:
  .repeat 256, i
    .word ((i * 2467 + 1234) ^ (i << 7)) & $7fff
  .endrepeat
tri_tab:                      ; 64 signed bytes, a triangle wave
  .repeat 64, i
    .if i < 32
      .byte <(i * 4 - 64)
    .else
      .byte <((63 - i) * 4 - 64)
    .endif
  .endrepeat
; The sound driver, assembled for $0200 of the audio RAM.
spc_driver:
.org $0200
.include "bench_game_spc.inc"
.reloc
spc_driver_end:

.segment "TABLES80"
obj_tab:
  .word .loword(obj_walker), .loword(obj_seeker), .loword(obj_orbiter), .loword(obj_bumper)
wave_tab:                     ; 64 words, a triangle wave 0-62
  .repeat 64, i
    .if i < 32
      .word i * 2
    .else
      .word (63 - i) * 2
    .endif
  .endrepeat
oam_high:                     ; size bits: the particles and every third object large
  .repeat 32, i
    .if i < 24
      .byte $20 * ((i .mod 3) = 0) | $02 * ((i .mod 3) = 1)
    .else
      .byte $aa
    .endif
  .endrepeat
; Picture unit registers written at start, (register - $2100, value) pairs, ended by 0.
ppu_regs:
  .byte $01, $03              ; sprites 8/16, tiles at $6000
  .byte $05, $01              ; mode 1
  .byte $07, $50              ; BG1 map $5000
  .byte $08, $54              ; BG2 map $5400
  .byte $09, $58              ; BG3 map $5800
  .byte $0b, $00              ; BG1/BG2 tiles $0000
  .byte $0c, $04              ; BG3 tiles $4000
  .byte $23, $02              ; window 1 on BG1
  .byte $25, $20              ; window 1 as the colour window
  .byte $2c, $17              ; main: BG1 BG2 BG3 sprites
  .byte $2d, $06              ; sub: BG2 BG3
  .byte $2e, $01              ; BG1 windowed on the main screen
  .byte $30, $12              ; sub screen added, no math outside the colour window
  .byte $31, $71              ; half-add on BG1, sprites, backdrop
  .byte 0
; VRAM uploads at start: source long (+pad), size, VRAM word address; ended by size 0.
vram_init:
  .word .loword(bg_tiles), .bankbyte(bg_tiles), 2048, $0000
  .word .loword(bg3_tiles), .bankbyte(bg3_tiles), 1024, $4000
  .word .loword(bg2_map), .bankbyte(bg2_map), 2048, $5000
  .word .loword(bg2_map), .bankbyte(bg2_map), 2048, $5400
  .word .loword(bg3_map), .bankbyte(bg3_map), 2048, $5800
  .word .loword(obj_tiles), .bankbyte(obj_tiles), 2048, $6000
  .word 0, 0, 0, 0
; HDMA channels 1-5: control, B-bus register, table address, table bank, indirect bank;
; 16 bytes apart like the channel registers.
hdma_setup:
  .byte $02, $0f              ; BG2 H scroll, written twice per line
  .word HDMASCR
  .byte $00, $00
  .res 10
  .byte $00, $32              ; fixed colour, one byte per line
  .word .loword(hdma_color)
  .byte $80, $00
  .res 10
  .byte $01, $26              ; window 1 left and right edges
  .word .loword(hdma_window)
  .byte $80, $00
  .res 10
  .byte $02, $12              ; BG3 V scroll
  .word .loword(hdma_bg3v)
  .byte $80, $00
  .res 10
  .byte $42, $0d              ; BG1 H scroll, indirect
  .word .loword(hdma_bg1h)
  .byte $80, $00
  .res 10
hdma_color:                   ; a gradient in the three components, 4 lines per step
  .repeat 56, i
    .byte $04
    .byte $20 | (i & 31) | ($40 * ((i & 1) = 1)) | ($80 * ((i & 2) = 2))
  .endrepeat
  .byte $00
hdma_window:                  ; a diamond
  .repeat 56, i
    .byte $04
    .if i < 28
      .byte 128 - i * 4, 128 + i * 4
    .else
      .byte 128 - (55 - i) * 4, 128 + (55 - i) * 4
    .endif
  .endrepeat
  .byte $00
hdma_bg3v:
  .repeat 14, i
    .byte $10
    .word i * 3
  .endrepeat
  .byte $00
hdma_bg1h:                    ; indirect: three bands, each pointing at one scroll word
  .byte $50
  .word HDMAIND
  .byte $50
  .word HDMAIND + 2
  .byte $40
  .word HDMAIND + 4
  .byte $00

; ------------------------------------------------------------------------------ vectors
.segment "STUBS"
.a8
.i8
reset:
  sei
  clc
  xce
  rep #$30
  .a16
  .i16
  jml init
nmi_stub:
  jml nmi_main
irq_stub:
  rti

.segment "HEADER"
  .byte "BWK2 BENCH GAME      "       ; 21 bytes
  .byte $30                           ; fast LoROM
  .byte $00                           ; ROM only
  .byte $0C                           ; 4 MiB
  .byte $00, $01, $00, $00            ; no RAM, region, maker, version
  .word $FFFF, $0000                  ; checksum complement and checksum

.segment "VECTORS"
  ; native mode $ffe0-$ffef (this console uses them in emulation mode too)
  .word 0, 0
  .word .loword(irq_stub)             ; COP
  .word .loword(irq_stub)             ; BRK
  .word .loword(irq_stub)             ; ABORT
  .word .loword(nmi_stub)
  .word 0
  .word .loword(irq_stub)
  ; emulation mode $fff0-$ffff
  .word 0, 0
  .word .loword(irq_stub)
  .word 0
  .word .loword(irq_stub)
  .word .loword(nmi_stub)
  .word .loword(reset)
  .word .loword(irq_stub)
