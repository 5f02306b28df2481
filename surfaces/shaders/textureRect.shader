// A colour times the texel of a rectangle texture (coordinates in texels).
#extension GL_ARB_texture_rectangle : enable
uniform vec4 color;
uniform sampler2DRect tex;

void main()
{
    gl_FragColor = color * texture2DRect(tex, gl_TexCoord[0].st);
}
