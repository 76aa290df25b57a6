; Draws a fixed picture through the picture unit's ports, for a test that checks chosen
; pixels of the frame it produces.
;
; - Mode 1, BG1: 32 x 32 tilemap at word $0000, 4-bit tiles at word $1000. Tile 1 is solid
;   colour 1 (red, $001F), tile 2 solid colour 2 (blue, $7C00); the map is a checkerboard
;   (tile 1 where column + row is even). BG1 is scrolled 4 pixels to the right, so screen
;   dot x shows map X x + 4.
; - Sprite 0: 8 x 8, tile 0 of the table at word $4000 (solid colour 1 of palette 0 =
;   CGRAM 129, green $03E0), priority 3, at X 100, OAM Y 50 (lines 51-58). The other 127
;   sprites sit at Y 240, out of range on every line.
; - Colour math adds the fixed colour green 31 to BG1 inside window 1 (dots 200-219) only.
; - Display on at brightness 15 after the set-up; no NMI.
;
; Result block (after RES_STATUS): nothing but RESULT_DONE once the picture is set up.

.include "vexa.inc"

.segment "CODE"

reset:
  RESET_START
  sep #$20
  .a8
  lda #$8F
  sta PPU_DISPLAY             ; forced blank while setting up

  lda #$01
  sta PPU_BGMODE              ; mode 1, 8 x 8 tiles
  stz PPU_BG1SC               ; tilemap at $0000, 32 x 32
  lda #$01
  sta PPU_BG12NBA             ; BG1 tiles at $1000
  lda #$02
  sta PPU_OBJSEL              ; sprites 8/16, tiles at $4000
  lda #$80
  sta PPU_VMAIN               ; step after the high byte

  ; Checkerboard tilemap: entry = 1 + ((column + row) & 1).
  ldx #$0000
  stx PPU_VMADDL
  ldy #0                      ; word index 0-1023
@map:
  tya
  sta $00                     ; column in bits 0-4
  rep #$20
  .a16
  tya
  lsr a
  lsr a
  lsr a
  lsr a
  lsr a                       ; row
  sep #$20
  .a8
  clc
  adc $00
  and #$01
  inc a
  sta PPU_VMDATAL
  stz PPU_VMDATAH
  iny
  cpy #1024
  bne @map

  ; Tile 1 ($1010): plane 0 set in all 8 rows -> colour 1.
  ldx #$1010
  stx PPU_VMADDL
  ldx #8
@tile1:
  lda #$FF
  sta PPU_VMDATAL
  stz PPU_VMDATAH
  dex
  bne @tile1
  ldx #8
@tile1b:
  stz PPU_VMDATAL
  stz PPU_VMDATAH
  dex
  bne @tile1b
  ; Tile 2 ($1020): plane 1 set -> colour 2.
  ldx #16
@tile2:
  stz PPU_VMDATAL
  lda #$FF
  cpx #9
  bcs :+
  lda #$00                    ; rows of planes 2 and 3 stay clear
:
  sta PPU_VMDATAH
  dex
  bne @tile2
  ; Sprite tile 0 ($4000): plane 0 set -> colour 1.
  ldx #$4000
  stx PPU_VMADDL
  ldx #8
@obj:
  lda #$FF
  sta PPU_VMDATAL
  stz PPU_VMDATAH
  dex
  bne @obj

  ; Colours: 0 black, 1 red, 2 blue; 129 green.
  stz PPU_CGADD
  ldx #0
@cg:
  lda colors, x
  sta PPU_CGDATA
  inx
  cpx #6
  bne @cg
  lda #129
  sta PPU_CGADD
  lda #<$03E0
  sta PPU_CGDATA
  lda #>$03E0
  sta PPU_CGDATA

  ; OAM: sprite 0 at (100, 50), the rest at Y 240; high table all clear.
  stz PPU_OAMADDL
  stz PPU_OAMADDH
  lda #100
  sta PPU_OAMDATA
  lda #50
  sta PPU_OAMDATA
  stz PPU_OAMDATA             ; tile 0
  lda #$30
  sta PPU_OAMDATA             ; priority 3, palette 0
  ldx #127
@oam:
  stz PPU_OAMDATA
  lda #240
  sta PPU_OAMDATA
  stz PPU_OAMDATA
  stz PPU_OAMDATA
  dex
  bne @oam
  ldx #32
@oamHigh:
  stz PPU_OAMDATA
  dex
  bne @oamHigh

  ; BG1 horizontal scroll 4, vertical 0.
  lda #4
  sta PPU_BG1HOFS
  stz PPU_BG1HOFS
  stz PPU_BG1VOFS
  stz PPU_BG1VOFS

  ; Colour window = window 1 (dots 200-219); math only inside it; add fixed green 31.
  lda #200
  sta PPU_WH0
  lda #219
  sta PPU_WH1
  lda #$20
  sta PPU_WOBJSEL             ; colour window: window 1 enabled
  lda #$10
  sta PPU_CGWSEL              ; prevent math outside the colour window
  lda #$01
  sta PPU_CGADSUB             ; add, BG1
  lda #$5F
  sta PPU_COLDATA             ; green = 31

  lda #$11
  sta PPU_TM                  ; BG1 and sprites on the main screen
  stz PPU_TS
  lda #$0F
  sta PPU_DISPLAY
  REPORT_DONE
  IDLE_FOREVER

colors:
  .word $0000, $001F, $7C00

VEXA_HEADER "PPU PATTERN", reset
