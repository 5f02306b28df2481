// Line strips: the unit strip's texture coordinates run 0 to 1 along the
// stretch and -0.5 to 0.5 across it; the fixed-function matrices place it.
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_Position = ftransform();
}
