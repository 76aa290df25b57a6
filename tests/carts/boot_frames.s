; Boots from emulation mode, switches to native mode, enables the NMI and the automatic
; joypad read, and counts NMIs. Each NMI stores its count and the joypads.
;
; Result block (after RES_STATUS):
;   RES_DATA+0  u32  NMIs taken (first NMI in the vertical blank of frame 0, so after the
;                    host's n-th vexa_runFrame the count equals the console's frames)
;   RES_DATA+4  u16  port 1 automatic read word ($4218)
;   RES_DATA+6  u16  port 2 automatic read word ($421A)
;   RES_DATA+8  u16  port 1 read serially through $4016 (first bit read in bit 15)
;   RES_DATA+10 u16  17th to 32nd serial bits of port 1 (all 1 after the 16 buttons)
;   RES_DATA+12 u8   emulation flag seen at reset (1)
;   RES_DATA+13 u8   value of $4210 read in the NMI (bit 7 set, low nibble 2)

.include "vexa.inc"

NMI_COUNT   = RES_DATA + 0
PAD1_AUTO   = RES_DATA + 4
PAD2_AUTO   = RES_DATA + 6
PAD1_SERIAL = RES_DATA + 8
PAD1_EXTRA  = RES_DATA + 10
EMU_SEEN    = RES_DATA + 12
NMI_FLAGV   = RES_DATA + 13

.segment "CODE"

reset:
  sei
  ; Still in emulation mode: XCE with carry clear swaps the emulation flag into carry.
  NATIVE_MODE
  lda #0
  rol a                       ; carry holds the old emulation flag
  sta EMU_SEEN
  STACK_AND_DP
  sep #$20
  .a8
  .i16
  lda #$8F
  sta PPU_DISPLAY             ; forced blank
  lda #$81
  sta NMI_ENABLE              ; NMI and automatic joypad read
  lda #$0F
  sta PPU_DISPLAY
  REPORT_DONE
  IDLE_FOREVER

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda NMI_FLAG
  sta NMI_FLAGV
  rep #$20
  .a16
  inc NMI_COUNT
  bne :+
  inc NMI_COUNT + 2
:
  ; The automatic read is complete when the vertical blank begins.
  lda JOY1_L
  sta PAD1_AUTO
  lda JOY2_L
  sta PAD2_AUTO
  ; Serial read of port 1: pulse the latch, then 32 reads.
  sep #$20
  .a8
  lda #1
  sta JOY_SERIAL1
  stz JOY_SERIAL1
  rep #$20
  .a16
  stz PAD1_SERIAL
  stz PAD1_EXTRA
  ldx #16
@bits:
  lda JOY_SERIAL1
  lsr a                       ; data line 0 into carry
  rol PAD1_SERIAL
  dex
  bne @bits
  ldx #16
@extra:
  lda JOY_SERIAL1
  lsr a
  rol PAD1_EXTRA
  dex
  bne @extra
  plx
  pla
  rti

VEXA_HEADER "BOOT FRAMES", reset, nmi
