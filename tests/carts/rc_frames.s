; Translation test cartridge that runs frames: a main loop that keeps the CPU busy with loads,
; stores, arithmetic, a block move and a subroutine, and an NMI handler that counts frames and
; reads the joypad. Almost all of it is translated (rc_frames.inv); the reset code is not.
; The tests run it on the interpreter against the translated code, and with copies of the
; image in which one operand was changed before translating (the layout below is fixed by
; .res padding, because the tests name these bytes):
;   $00:8100  main loop; $00:8107 holds the low byte of the immediate of ADC #$0123,
;             $00:810B the high byte of the address of STA $0200,X
;   $00:8200  subroutine `step`
;   $00:8300  NMI handler
;
; Result block (after RES_STATUS): RES_DATA+0 u16 NMIs counted, RES_DATA+2 u16 main loop
; passes, RES_DATA+4 u16 port 1 joypad word of the last NMI.

.include "vexa.inc"

NMI_COUNT  = RES_DATA + 0
PASSES     = RES_DATA + 2
PAD1       = RES_DATA + 4
TABLE      = $0200                 ; 1 KiB of work RAM the main loop rewrites

.segment "CODE"
start:
reset:
  sei
  clc
  xce
  rep #$30
  .a16
  .i16
  ldx #$1fff
  txs
  lda #0
  tcd
  sep #$20
  .a8
  lda #$81                    ; NMI and automatic joypad read
  sta NMI_ENABLE
  rep #$20
  .a16
  jmp main
  .res $100 - (* - start), $ea

main:                         ; $8100
  ldx #0
@loop:
  lda TABLE,x                 ; $8103
  adc #$0123                  ; $8106
  sta TABLE,x                 ; $8109
  eor TABLE+2,x
  inx
  inx
  cpx #$0400
  bcc @loop
  inc PASSES
  jsr step
  sep #$20
  .a8
  lda PASSES
  and #$0f
  sta $0100
  rep #$20
  .a16
  bra main
  .res $200 - (* - start), $ea

step:                         ; $8200
  lda #$000f
  ldx #TABLE
  ldy #TABLE+$100
  .byte $54, $7e, $7e         ; MVN within bank $7E: 16 bytes
  rts
  .res $300 - (* - start), $ea

nmi:                          ; $8300, entered in mode 0 or 1
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda NMI_FLAG
  rep #$20
  .a16
  inc NMI_COUNT
  lda JOY1_L
  sta PAD1
  plx
  pla
  rti

VEXA_HEADER "RC FRAMES", reset, nmi
