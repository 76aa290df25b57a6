; The cartridge of the developer-mode tests (verify, trace, bench, WAV, screenshots, the
; controls self-test). Its code path never depends on the buttons, so the set of ROM
; instructions it executes is fixed; it exercises the cases the coverage lists care about.
;
; - Reset runs in emulation mode (mode digit 7), then native 8-bit (3), 16-bit (0) and
;   8-bit accumulator with 16-bit index (1) code.
; - `twice` is called once with an 8-bit and once with a 16-bit accumulator, so its
;   address is listed in two modes.
; - A routine copied into work RAM ($7E:0300, a single RTL) runs from RAM: never listed.
; - Picture: BG1 (mode 0) covers the screen with 8-pixel tiles whose left half is colour 1
;   (red, $001F) and whose right half is transparent, so the backdrop (colour 0, green,
;   $03E0) shows there. Every NMI scrolls BG1 one pixel to the right (BG1 horizontal
;   scroll = NMI count), so every frame's picture tells which frame it is.
; - NMI and the automatic joypad read are on; each NMI stores the count and both ports.
;
; Result block (after RES_STATUS):
;   RES_DATA+0  u16  NMIs taken
;   RES_DATA+2  u16  port 1 automatic read word
;   RES_DATA+4  u16  port 2 automatic read word
;   RES_DATA+6  u8   1 once the RAM routine returned

.include "vexa.inc"

NMI_COUNT = RES_DATA + 0
PAD1      = RES_DATA + 2
PAD2      = RES_DATA + 4
RAM_RAN   = RES_DATA + 6

.segment "CODE"

reset:
  sei
  NATIVE_MODE                 ; still 8-bit A and index
  sep #$30
  .a8
  .i8
  lda #$8F
  sta PPU_DISPLAY             ; forced blank while setting up
  STACK_AND_DP
  jsr twice                   ; 16-bit accumulator
  sep #$20
  .a8
  jsr twice                   ; 8-bit accumulator: same address, another mode

  ; BG1: mode 0, tilemap at word $0000 (32x32, all tile 0), tiles at word $1000.
  stz PPU_BGMODE
  stz PPU_BG1SC
  lda #$01
  sta PPU_BG12NBA
  lda #$80
  sta PPU_VMAIN               ; increment after the high byte
  ldx #$0000
  stx PPU_VMADDL
  ldx #1024
@map:
  stz PPU_VMDATAL
  stz PPU_VMDATAH
  dex
  bne @map
  ldx #$1000
  stx PPU_VMADDL
  ldx #8
@tile:
  lda #$F0                    ; plane 0: left four pixels set -> colour 1
  sta PPU_VMDATAL
  stz PPU_VMDATAH             ; plane 1 clear
  dex
  bne @tile

  ; Colours: 0 green (backdrop), 1 red.
  stz PPU_CGADD
  lda #<$03E0
  sta PPU_CGDATA
  lda #>$03E0
  sta PPU_CGDATA
  lda #<$001F
  sta PPU_CGDATA
  lda #>$001F
  sta PPU_CGDATA
  lda #$01
  sta PPU_TM                  ; BG1 on the main screen
  stz PPU_TS

  ; A one-instruction routine in work RAM: RTL.
  lda #$6B
  sta f:$7E0300
  jsl $7E0300
  lda #1
  sta RAM_RAN

  lda #$81
  sta NMI_ENABLE              ; NMI and automatic joypad read
  lda #$0F
  sta PPU_DISPLAY
  REPORT_DONE
  IDLE_FOREVER

twice:
  nop
  rts

nmi:
  rep #$30
  .a16
  .i16
  pha
  sep #$20
  .a8
  lda NMI_FLAG
  rep #$20
  .a16
  inc NMI_COUNT
  lda JOY1_L
  sta PAD1
  lda JOY2_L
  sta PAD2
  sep #$20
  .a8
  lda NMI_COUNT
  sta PPU_BG1HOFS
  lda NMI_COUNT + 1
  and #$03
  sta PPU_BG1HOFS
  rep #$20
  .a16
  pla
  rti

VEXA_HEADER "DEV MODES", reset, nmi
